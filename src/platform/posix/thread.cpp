/*
 * Starts threads: a detached std::thread, or a pthread with a chosen stack size that is joined at
 * once, so the call returns only after the body has run.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <cstring>
#include <system_error>
#include <thread>

namespace vakr::platform {
namespace {

// Gives pthread_create the signature it needs; `body` points at the caller's function, which stays
// alive because run_on_thread_with_stack waits in pthread_join.
void* run_body(void* body) {
    (*static_cast<const std::function<void()>*>(body))();
    return nullptr;
}

}  // namespace

Status start_detached_thread(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& error) {
        return fail(error.what());
    }
    return ok();
}

Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread;
    const int created =
        pthread_create(&thread, &attributes, run_body, const_cast<std::function<void()>*>(&body));
    pthread_attr_destroy(&attributes);
    if (created != 0)
        return fail(std::strerror(created));
    pthread_join(thread, nullptr);
    return ok();
}

}  // namespace vakr::platform
