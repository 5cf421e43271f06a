import { ArrowUpRight, BookOpen, CircleHelp, Grid2x2, LogIn, LogOut, Settings2, Type } from "lucide-react";
import { navCounts, signedIn, testMode } from "../state/derive";
import type { View } from "../types";
import { usePage } from "./context";
import { Line } from "./Line";
import { RenamedButton } from "./relabel";

export function viewTitle(view: View, inTestMode: boolean): string {
  switch (view) {
    case "library":
      return "字體庫";
    case "free":
      return "免費字體";
    case "active":
      return "已啟用";
    case "settings":
      return inTestMode ? "設定" : "關於程式";
  }
}

export function Sidebar() {
  const { controller, state } = usePage();
  const { snapshot, view, busy } = state;
  const counts = navCounts(snapshot);
  const isSignedIn = signedIn(snapshot);
  const inTestMode = testMode(snapshot);
  const navClass = (key: View) => (view === key ? "nav active" : "nav");
  const current = (key: View) => (view === key ? "page" : undefined);

  return (
    <aside className="sidebar">
      <div className="brand">
        <div className="brand-mark">
          V<span>A</span>KR<span className="brand-dot">®</span>
        </div>
        <div className="brand-sub">文墨坊 / FONT MANAGER</div>
      </div>
      <div className="workspace-label">
        你的字體工作室 <Line>01</Line>
      </div>
      <nav aria-label="主選單">
        <RenamedButton
          label={`字體庫 ${counts.library}`}
          className={navClass("library")}
          aria-current={current("library")}
          onClick={() => controller.setView("library")}
        >
          <Grid2x2 size={18} />
          <span className="nav-label">字體庫</span>
          <span className="nav-count">{counts.library}</span>
        </RenamedButton>
        <RenamedButton
          label={`免費字體 ${counts.free}`}
          className={navClass("free")}
          aria-current={current("free")}
          onClick={controller.openFreeView}
        >
          <BookOpen size={18} />
          <span className="nav-label">免費字體</span>
          <span className="nav-count">{counts.free}</span>
        </RenamedButton>
        <RenamedButton
          label={`已啟用 ${counts.active}`}
          className={navClass("active")}
          aria-current={current("active")}
          onClick={() => controller.setView("active")}
        >
          <Type size={18} />
          <span className="nav-label">已啟用</span>
          <span className="nav-count">{counts.active}</span>
        </RenamedButton>
        <div className="nav-divider" />
        <RenamedButton
          label={viewTitle("settings", inTestMode)}
          className={navClass("settings")}
          aria-current={current("settings")}
          onClick={() => controller.setView("settings")}
        >
          <Settings2 size={18} />
          <span className="nav-label">{viewTitle("settings", inTestMode)}</span>
        </RenamedButton>
      </nav>
      <div className="sidebar-bottom">
        <div className="sidebar-card">
          <strong>{isSignedIn ? "好字，隨時開用。" : "下一個好設計，\n由一個字開始。"}</strong>
          {!isSignedIn && (
            <button type="button" onClick={controller.openSignIn}>
              <span>登入開始創作</span>
              <ArrowUpRight size={16} />
            </button>
          )}
        </div>
        <button type="button" className="help-link" onClick={() => controller.setHelpOpen(true)}>
          <CircleHelp size={16} />
          <span>使用說明 </span>
          <ArrowUpRight size={13} />
        </button>
        <div className="account">
          <div className="avatar">{isSignedIn ? "V" : "字"}</div>
          <div className="account-text">
            <strong>{isSignedIn ? (inTestMode ? "示範設計師" : "VAKR 會員") : "歡迎來到文墨坊"}</strong>
            <small>{isSignedIn ? snapshot?.email : "登入你的 VAKR 帳戶"}</small>
          </div>
          <RenamedButton
            label={isSignedIn ? "登出" : "登入"}
            aria-label={isSignedIn ? "登出" : "登入"}
            title={isSignedIn ? "登出" : "登入"}
            disabled={busy}
            onClick={isSignedIn ? () => controller.run("logout") : controller.openSignIn}
          >
            {isSignedIn ? <LogOut size={16} /> : <LogIn size={16} />}
          </RenamedButton>
        </div>
      </div>
    </aside>
  );
}
