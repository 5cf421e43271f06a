#pragma once
// Test builds only: a page of the test's own in place of the embedded one, served from a folder
// at the page's origin under the page's policy, and a log of every right-click menu that is
// shown. The product has none of this.

#ifdef VAKR_TEST_HOOKS

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "desktop/app_context.h"

namespace vakr::shell {

// With VAKR_TEST_PAGE_DIR set: the address of that folder's index.html at the page's origin.
std::optional<std::string> test_page_uri();

// Answers a request under the test page's address out of VAKR_TEST_PAGE_DIR, HTML with the
// policy of the embedded page. False when the request is not the test page's.
bool serve_test_page(WebKitURISchemeRequest* request, const desktop::AppContext& context);

// With VAKR_TEST_MENU_LOG set: after every other handler has let a right-click menu through,
// appends one line to that file naming its items' actions and labels ("cut:剪下"), just before
// the menu shows.
void log_shown_menus(WebKitWebView* view);

}  // namespace vakr::shell

#endif
