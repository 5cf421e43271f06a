#include "shell/gtk/engine.h"

namespace vakr::shell {

std::string_view bridge_script() {
    // The native side always answers with an envelope, {"ok":value} or {"err":"text"}, so the
    // promise rejects with exactly the error string.
    return R"js((() => {
  "use strict";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vakr;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const shell = Object.freeze({
    invoke(command, args) {
      let message;
      try {
        message = JSON.stringify({ cmd: String(command), args: args === undefined ? {} : args });
      } catch (error) {
        return Promise.reject(String(error));
      }
      return post(message).then((text) => {
        const envelope = JSON.parse(text);
        if (Object.prototype.hasOwnProperty.call(envelope, "err")) throw envelope.err;
        return envelope.ok;
      });
    },
  });
  Object.defineProperty(globalThis, "__VAKR_SHELL__", {
    value: shell, writable: false, enumerable: false, configurable: false,
  });
})();)js";
}

}  // namespace vakr::shell
