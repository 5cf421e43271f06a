import { CircleHelp, Monitor, SlidersHorizontal } from "lucide-react";
import type { FormEvent } from "react";
import { LOCAL_TEST_ADDRESS } from "../preview/settings";
import { testMode } from "../state/derive";
import { APP_VERSION } from "../version";
import { usePage } from "./context";

export function SettingsView() {
  const { controller, state, insideShell } = usePage();
  const { snapshot, busy, settingsConfig } = state;
  const inTestMode = testMode(snapshot);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    controller.submitSettings();
  };

  return (
    <section className="settings">
      <div className="page-heading">
        <div>
          <div className="eyebrow">{inTestMode ? "WORKSPACE SETTINGS" : "ABOUT VAKR"}</div>
          <h1 tabIndex={-1}>{inTestMode ? "為你的工作室，準備好。" : "好字，隨時開用。"}</h1>
          <p>{inTestMode ? "選擇程式連接的後端服務，再套用設定。" : "查看程式版本及使用說明。"}</p>
        </div>
        <SlidersHorizontal size={48} strokeWidth={1} className="heading-icon" />
      </div>
      {inTestMode ? (
        <div className="settings-card">
          <h2 tabIndex={-1}>服務連線</h2>
          <p>切換連線前會登出，並停用由本程式管理的字體。</p>
          <form onSubmit={submit}>
            <label>
              後端模式
              <select
                value={settingsConfig.mode}
                onChange={(event) => controller.setSettingsConfig({ mode: event.target.value })}
              >
                <option value="mock">內置 Mock · 無需伺服器</option>
                <option value="api">VAKR 網站 API · 需要登入</option>
              </select>
            </label>
            {settingsConfig.mode === "api" && (
              <label>
                API 位址
                <input
                  type="text"
                  value={settingsConfig.baseUrl}
                  placeholder={LOCAL_TEST_ADDRESS}
                  onChange={(event) => controller.setSettingsConfig({ baseUrl: event.target.value })}
                />
                <small className="hint">只接受此版本內置的 VAKR 服務位址（https），結尾可加「/」。</small>
              </label>
            )}
            <button type="submit" className="primary" disabled={busy}>
              套用連線設定
            </button>
          </form>
        </div>
      ) : (
        <div className="settings-card">
          <h2 tabIndex={-1}>VAKR Font Manager</h2>
          <p>版本 {APP_VERSION} · Beta 測試版</p>
          <p>字體清單及檔案由網站同步，毋須重裝程式。新增程式功能或相容性修正則需更新 App。</p>
          <button type="button" className="primary" onClick={() => controller.setHelpOpen(true)}>
            <CircleHelp size={16} /> 使用說明
          </button>
        </div>
      )}
      {inTestMode && (
        <div className="device-details">
          <Monitor size={18} />
          <div>
            <strong>{insideShell ? "桌面程式" : "瀏覽器互動預覽"}</strong>
            <small>裝置 ID · {snapshot?.deviceId ?? ""}</small>
          </div>
        </div>
      )}
    </section>
  );
}
