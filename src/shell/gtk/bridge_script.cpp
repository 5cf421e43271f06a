#include "shell/gtk/engine.h"

namespace vakr::shell {

std::string_view bridge_script() {
    // The native side always answers with an envelope, {"err":"text"} or a success: the value
    // in full, {"ok":value,"keep":n}, or {"same":n} when it is the very text of the answer the
    // page keeps as n (AnswerMemory). The page keeps the last full answer, frozen so that no
    // caller can change what a later call is answered with, and says with each call which one
    // it holds. The promise rejects with exactly the error string.
    return R"js((() => {
  "use strict";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vakr;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const has = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
  const freeze = (value) => {
    if (value !== null && typeof value === "object" && !Object.isFrozen(value)) {
      Object.freeze(value);
      for (const key of Object.keys(value)) freeze(value[key]);
    }
    return value;
  };
  let kept = null;
  const shell = Object.freeze({
    invoke(command, args) {
      let message;
      try {
        message = JSON.stringify({ cmd: String(command), args: args === undefined ? {} : args, have: kept ? kept.n : null });
      } catch (error) {
        return Promise.reject(String(error));
      }
      return post(message).then((text) => {
        const envelope = JSON.parse(text);
        if (has(envelope, "err")) throw envelope.err;
        if (has(envelope, "same")) {
          if (kept && kept.n === envelope.same) return kept.value;
          throw "the shell referred to an answer this page does not hold";
        }
        if (has(envelope, "keep")) kept = { n: envelope.keep, value: freeze(envelope.ok) };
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
