#include "platform/thread.h"

#include <pthread.h>

#include <cstring>

namespace vakr::platform {
namespace {

void* run_body(void* body) {
    (*static_cast<const std::function<void()>*>(body))();
    return nullptr;
}

}  // namespace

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
