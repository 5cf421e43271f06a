#pragma once
// Words for the screen reader from the window itself. WebKitGTK reports a change inside the
// page's live regions and alerts in no form that Orca presents; an announcement of the window's
// own accessible object reaches it (AT-SPI's object:announcement).

#include <gtk/gtk.h>

#include "shell/announcement.h"

namespace vakr::shell {

// Emits ATK's announcement with the text on the accessible object of `widget`'s toplevel. ATK
// has no politeness for it, so both priorities are said the same way. Does nothing where the
// toolkit's ATK has no such signal.
void announce(GtkWidget* widget, const Announcement& announcement);

}  // namespace vakr::shell
