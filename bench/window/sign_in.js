// Appended to the probe by the scale benchmark, after a line that sets `vakrExpectedCards`:
// signs in through the page as a user does (the account's sign-in button, then the browser
// sign-in, which the benchmark's browser approves at once), and posts
//   signed-in   the account is signed in and the library shows all its cards (`cards`)
//   settled     the end of the rendering update after that
// It starts 2 s after the first snapshot is shown, so that the benchmark sees the first paint
// unobscured by the dialog, and watches the document only until it is done, so that it costs
// nothing while the window idles.
(() => {
  "use strict";
  const handler = window.webkit.messageHandlers.vakrProbe;
  const now = () => performance.timeOrigin + performance.now();
  const post = (event, extra) => handler.postMessage(JSON.stringify({ event, t: now(), ...extra }));
  const online = () => (document.querySelector(".connection")?.textContent ?? "").includes("已連線");
  const buttonWithText = (text) =>
    [...document.querySelectorAll("button")].find((b) => (b.textContent ?? "").includes(text) && !b.disabled);
  let step = "wait";
  let noted = 0;
  const observer = new MutationObserver(() => {
    if (!online()) return;
    if (step === "wait") {
      step = "waiting";
      setTimeout(() => {
        step = "open";
        document.body.dataset.vakrBench = "sign-in";  // a mutation, to go on at once
      }, 2000);
    } else if (step === "open") {
      const account = document.querySelector(".account button");
      if (!account || account.disabled) return;
      step = "browser";
      post("sign-in-opened");
      account.click();
    } else if (step === "browser") {
      const button = buttonWithText("用瀏覽器登入");
      if (!button) return;
      step = "cards";
      post("sign-in-started");
      button.click();
    } else if (step === "cards") {
      const cards = document.querySelectorAll(".page .font-card").length;
      const signedIn = (document.querySelector(".account small")?.textContent ?? "").includes("@");
      const modal = document.querySelector(".modal") !== null;
      if (!signedIn || cards < vakrExpectedCards || modal) {
        // What it waits for, once a second at most: a run that never signs in says why.
        if (now() - noted > 1000) {
          noted = now();
          const error = document.querySelector(".form-error, .alert")?.textContent ?? "";
          post("sign-in-waiting", { cards, signedIn, modal, error });
        }
        return;
      }
      step = "done";
      observer.disconnect();
      post("signed-in", { cards });
      requestAnimationFrame(() => setTimeout(() => post("settled"), 0));
    }
  });
  document.addEventListener("DOMContentLoaded", () =>
    observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true }),
  );
})();
