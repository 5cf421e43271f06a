import { X } from "lucide-react";
import { useRef, type MouseEvent } from "react";
import { demoMode } from "../state/derive";
import { usePage } from "./context";
import { useModalDialog } from "./modal";

export function HelpDialog() {
  const { controller, state } = usePage();
  const demo = demoMode(state.snapshot);
  const close = () => controller.setHelpOpen(false);
  const onBackdrop = (event: MouseEvent) => {
    if (event.target === event.currentTarget) close();
  };
  const dialog = useRef<HTMLDivElement>(null);
  useModalDialog(dialog, {
    onEscape: close,
    // The heading first, so that a screen reader starts at the top of the steps.
    initialFocus: (root) => root.querySelector<HTMLElement>("#help-title"),
    returnTo: (opener) => (opener?.isConnected ? opener : document.querySelector<HTMLElement>(".help-link")),
  });

  return (
    <div className="modal-backdrop" onClick={onBackdrop}>
      <div ref={dialog} className="modal help-modal" role="dialog" aria-modal="true" aria-labelledby="help-title">
        <button type="button" className="close" aria-label="關閉說明" onClick={close}>
          <X size={20} />
        </button>
        <h2 id="help-title" tabIndex={-1}>幾步，開始用字。</h2>
        <ol>
          <li>{demo ? "登入示範帳戶。" : "按「登入」，在瀏覽器登入你的 VAKR 帳戶並允許連接。"}</li>
          <li>在字體庫選擇款式，再按「啟用」。</li>
          <li>
            {demo
              ? "在桌面示範版可試用 VAKR Demo Sans / Serif。"
              : "在 Word 或設計軟件選取字體卡上顯示的字體名稱；未出現時請儲存文件並完全退出軟件，再重新開啟。"}
          </li>
        </ol>
        <p>免費字體毋須登入：到「免費字體」選擇款式並啟用。原作者授權及來源可在字體卡內展開查看。</p>
        <p>
          請保持 Font Manager 開啟；正常退出會停用本次載入的字體，重新開啟後可再次啟用。若程式意外關閉，請重新開啟，讓程式自動清理上次載入的字體。
        </p>
        <p>若字體未能停用，先儲存文件並關閉使用該字體的軟件，再按「重試清理」。需要協助可到 VAKR 網站「聯絡我們」。</p>
        <button type="button" className="primary full" onClick={close}>
          明白，開始創作
        </button>
      </div>
    </div>
  );
}
