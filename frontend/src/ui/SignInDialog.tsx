import { ArrowUpRight, LoaderCircle, Sparkles, X } from "lucide-react";
import { useRef, type FormEvent, type MouseEvent } from "react";
import { DEMO_ACCOUNT } from "../preview/settings";
import { LINK_COPIED_TEXT } from "../state/announcements";
import { demoMode, signedIn } from "../state/derive";
import { usePage } from "./context";
import { useModalDialog } from "./modal";
import { RenamedButton } from "./relabel";

/** The account row's button: "登入" while signed out, "登出" once signed in. */
const accountButton = () => document.querySelector<HTMLElement>(".account button");

export function SignInDialog() {
  const { controller, state } = usePage();
  const { snapshot, busy, browserPending, loginUrl, linkCopied, errorText, email, password } = state;
  const browserMode = snapshot?.config?.mode === "api";

  const onBackdrop = (event: MouseEvent) => {
    if (event.target === event.currentTarget && !busy && !browserPending) controller.closeSignIn();
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    controller.submitLogin();
  };
  const dialog = useRef<HTMLDivElement>(null);
  useModalDialog(dialog, {
    onEscape: controller.closeSignIn,
    initialFocus: (root) =>
      root.querySelector<HTMLElement>("input[type=email], .browser-login button:not(:disabled)") ??
      root.querySelector<HTMLElement>("#sign-in-title"),
    // After a sign-in the control that opened the dialog may be gone; the account row is where the user now is.
    returnTo: (opener) => (signedIn(controller.state.snapshot) || !opener?.isConnected ? accountButton() : opener),
  });
  const errorLine = errorText !== "" && (
    <p className="form-error" role="alert">
      {errorText}
    </p>
  );

  return (
    <div className="modal-backdrop" onClick={onBackdrop}>
      <div ref={dialog} className="modal" role="dialog" aria-modal="true" aria-labelledby="sign-in-title">
        <button type="button" className="close" aria-label="關閉登入" onClick={controller.closeSignIn}>
          <X size={20} />
        </button>
        <div className="modal-symbol">
          <Sparkles size={25} />
        </div>
        <div className="eyebrow">WELCOME TO YOUR TYPE STUDIO</div>
        <h2 id="sign-in-title" tabIndex={-1}>歡迎返嚟，繼續創作。</h2>
        <p>登入 VAKR，啟用你的桌面字體。</p>
        {browserMode ? (
          <div className="browser-login">
            {errorLine}
            {browserPending ? (
              <>
                <p className="browser-status" role="status">
                  <LoaderCircle size={16} className="spin" /> 正在等待你喺瀏覽器完成登入…
                </p>
                <RenamedButton
                  label={linkCopied ? LINK_COPIED_TEXT : "如果瀏覽器沒有自動打開，按此複製連結"}
                  className="primary full"
                  disabled={loginUrl === null}
                  onClick={controller.copyLoginUrl}
                >
                  {linkCopied ? LINK_COPIED_TEXT : "如果瀏覽器沒有自動打開，按此複製連結"}
                </RenamedButton>
                <button type="button" className="full" onClick={controller.cancelSignIn}>
                  取消
                </button>
              </>
            ) : (
              <button type="button" className="primary full" disabled={busy} onClick={controller.signInWithBrowser}>
                <ArrowUpRight size={17} />
                用瀏覽器登入
              </button>
            )}
          </div>
        ) : (
          <form onSubmit={submit}>
            <label>
              電郵
              <input
                type="email"
                required
                autoComplete="username"
                value={email}
                onChange={(event) => controller.setEmail(event.target.value)}
              />
            </label>
            <label>
              密碼
              <input
                type="password"
                required
                autoComplete="current-password"
                value={password}
                onChange={(event) => controller.setPassword(event.target.value)}
              />
            </label>
            {errorLine}
            <button type="submit" className="primary full" disabled={busy} aria-busy={busy}>
              {busy ? <LoaderCircle size={17} className="spin" /> : <ArrowUpRight size={17} />}
              登入並開始
            </button>
          </form>
        )}
        {demoMode(snapshot) && (
          <p className="demo-credentials">
            示範登入 · {DEMO_ACCOUNT.email} / {DEMO_ACCOUNT.password}
            <br />
            只供測試，請勿輸入真實 VAKR 密碼。
          </p>
        )}
      </div>
    </div>
  );
}
