import { ChevronRight, Monitor, Wifi, WifiOff } from "lucide-react";
import { testMode } from "../state/derive";
import { usePage } from "./context";
import { Line } from "./Line";
import { viewTitle } from "./Sidebar";

export function backendLabel(insideShell: boolean, mode: string | undefined): string {
  if (!insideShell) return "瀏覽器示範";
  return mode === "mock" ? "內置測試模式" : "VAKR 網站服務";
}

export function Topbar() {
  const { state, insideShell } = usePage();
  const { snapshot, view } = state;
  const inTestMode = testMode(snapshot);
  return (
    <header className="topbar">
      <div className="top-left">
        <Line>VAKR</Line>
        <ChevronRight size={13} />
        <strong>{viewTitle(view, inTestMode)}</strong>
      </div>
      <div className="top-right">
        {inTestMode && (
          <span className="mode-pill">
            <Monitor size={13} />
            {backendLabel(insideShell, snapshot?.config?.mode)}
          </span>
        )}
        {snapshot?.online === true ? (
          <span className="connection">
            <Wifi size={14} /> 已連線
          </span>
        ) : (
          <span className="connection">
            <WifiOff size={14} /> 離線
          </span>
        )}
      </div>
    </header>
  );
}
