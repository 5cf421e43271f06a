import { X } from "lucide-react";
import { useEffect, useMemo, useSyncExternalStore } from "react";
import { alertText, freeNoticeText, type PageController } from "../state/controller";
import { CollectionView } from "./CollectionView";
import { Page } from "./context";
import { useFocusKeeper } from "./focus";
import { HelpDialog } from "./HelpDialog";
import { Line } from "./Line";
import { SettingsView } from "./SettingsView";
import { Sidebar } from "./Sidebar";
import { SignInDialog } from "./SignInDialog";
import { SkipLink } from "./SkipLink";
import { Topbar } from "./Topbar";

export function App({ controller, insideShell }: { controller: PageController; insideShell: boolean }) {
  const state = useSyncExternalStore(controller.subscribe, controller.getState);
  useEffect(() => {
    controller.mount();
    return () => controller.unmount();
  }, [controller]);
  const page = useMemo(() => ({ controller, state, insideShell }), [controller, state, insideShell]);
  const { snapshot, busy, view } = state;
  useFocusKeeper(busy);
  const alert = alertText(state);
  const pending = snapshot?.pending ?? [];
  const freeNotice = freeNoticeText(state);

  return (
    <Page.Provider value={page}>
      <div className="shell">
        <SkipLink view={view} />
        <Sidebar />
        <main className="main">
          <Topbar />
          <div className="page" id="content">
            {!insideShell && (
              <div className="preview-banner">
                <Line>互動預覽 · 所有字體操作只會模擬，不會安裝到電腦。</Line>
                <Line className="preview-platforms">桌面版支援 macOS / Windows</Line>
              </div>
            )}
            {alert !== "" && (
              <div className="alert" role="alert">
                <Line>{alert}</Line>
                <button type="button" aria-label="關閉提示" onClick={controller.dismissError}>
                  <X size={16} />
                </button>
              </div>
            )}
            {pending.length > 0 && (
              <div className="alert">
                <Line>有 {pending.length} 個字體記錄待清理。</Line>
                <button type="button" disabled={busy} onClick={() => controller.run("cleanup")}>
                  重試清理
                </button>
              </div>
            )}
            {freeNotice !== "" && (
              <div className="alert" role="status">
                <Line>{freeNotice}</Line>
              </div>
            )}
            {view === "settings" ? <SettingsView /> : <CollectionView view={view} />}
          </div>
        </main>
        {state.signInOpen && <SignInDialog />}
        {state.helpOpen && <HelpDialog />}
      </div>
    </Page.Provider>
  );
}
