import { ArrowUpRight, BookOpen, Grid2x2, List, LoaderCircle, RefreshCw, Search, ShieldCheck, Type } from "lucide-react";
import { useMemo, useRef } from "react";
import { categoryTabs, groupFamilies, signedIn, StableFamilies, visibleList } from "../state/derive";
import { PREVIEW_TEXT_MAX } from "../state/controller";
import { APP_VERSION } from "../version";
import { usePage } from "./context";
import { FamilyCard } from "./FamilyCard";
import { Line } from "./Line";
import { RenamedButton } from "./relabel";
import { useReveal } from "./reveal";

type CollectionKey = "library" | "free" | "active";

const HEADINGS: Record<CollectionKey, { title: string; line: string; empty: string; emptyLine: string }> = {
  library: {
    title: "字有性格，創作有你。",
    line: "揀一款好字，為下一個作品注入靈感。",
    empty: "未搵到字體",
    emptyLine: "試試其他搜尋字眼，或先登入載入字體庫。",
  },
  free: {
    title: "好字，免費開用。",
    line: "網站精選免費字體，原版載入，隨時開始創作。",
    empty: "未搵到字體",
    emptyLine: "按「重新整理」載入網站免費字體，或試試其他搜尋字眼。",
  },
  active: {
    title: "準備好，開始創作。",
    line: "管理目前由 VAKR 啟用的桌面字體。",
    empty: "仲未有啟用字體",
    emptyLine: "到字體庫揀一款，開始你的下一個作品。",
  },
};

export function HeadingStamp() {
  return (
    <div className="heading-stamp" aria-hidden="true">
      <span className="stamp-char">字</span>
      <span className="stamp-caption">
        MADE FOR
        <br />
        YOUR IDEAS.
      </span>
    </div>
  );
}

function StatusStrip({ view }: { view: CollectionKey }) {
  const { controller, state } = usePage();
  const { busy, snapshot } = state;
  const isSignedIn = signedIn(snapshot);
  const icon = busy ? (
    <LoaderCircle size={14} className="spin" />
  ) : isSignedIn ? (
    <RefreshCw size={14} />
  ) : (
    <ArrowUpRight size={14} />
  );
  let text = null;
  let label: string;
  let action: () => void;
  if (view === "free") {
    text = <p>毋須登入。按原作者授權使用；使用期間請保持 App 開啟。</p>;
    label = "重新整理";
    action = () => controller.run("refresh");
  } else if (isSignedIn) {
    label = "同步字體庫";
    action = () => controller.run("refresh");
  } else {
    text = <strong>你的字體，登入就緒。</strong>;
    label = "登入帳戶";
    action = controller.openSignIn;
  }
  return (
    <div className="status-strip">
      <span className="status-badge">
        <ShieldCheck size={21} />
      </span>
      <div className="status-text">{text}</div>
      <RenamedButton label={label} className="text-button" disabled={busy} aria-busy={busy} onClick={action}>
        {icon} {label}
      </RenamedButton>
    </div>
  );
}

export function CollectionView({ view }: { view: CollectionKey }) {
  const { controller, state, insideShell } = usePage();
  const { snapshot, selectedCategory, searchText, previewText, previewSize, listView, selectedStyles, busy } = state;
  const texts = HEADINGS[view];
  const tabs = useMemo(() => categoryTabs(view, snapshot), [view, snapshot]);
  const stable = useRef<StableFamilies>(null);
  stable.current ??= new StableFamilies();
  const stableFamilies = stable.current;
  const families = useMemo(
    () => stableFamilies.stabilise(groupFamilies(visibleList(view, snapshot, selectedCategory, searchText))),
    [stableFamilies, view, snapshot, selectedCategory, searchText],
  );
  const isSignedIn = signedIn(snapshot);
  const cards = useReveal();

  return (
    <section className="collection">
      <div className="page-heading">
        <div>
          <div className="eyebrow">THE TYPE COLLECTION / 01</div>
          {/* Takes the focus when the focused card leaves and no other is left. */}
          <h1 tabIndex={-1}>{texts.title}</h1>
          <p>{texts.line}</p>
        </div>
        <HeadingStamp />
      </div>
      <StatusStrip view={view} />
      <div className="collection-bar">
        <div className="tabs">
          {tabs.map((tab) => (
            <RenamedButton
              key={tab.category}
              label={`${tab.category}${tab.count ?? ""}`}
              className={tab.category === selectedCategory ? "tab selected" : "tab"}
              aria-pressed={tab.category === selectedCategory}
              onClick={() => controller.selectCategory(tab.category)}
            >
              {tab.category}
              {tab.count !== undefined && <span>{tab.count}</span>}
            </RenamedButton>
          ))}
        </div>
        <label className="search">
          <Search size={16} />
          <input
            type="search"
            aria-label="搜尋字體"
            placeholder="搜尋字體…"
            value={searchText}
            onChange={(event) => controller.setSearchText(event.target.value)}
          />
        </label>
      </div>
      <div className="preview-tools">
        <Type size={17} />
        <input
          type="text"
          aria-label="自訂預覽文字"
          placeholder="寫下你想說的話，試試字體…"
          maxLength={PREVIEW_TEXT_MAX}
          value={previewText}
          onChange={(event) => controller.setPreviewText(event.target.value)}
        />
        <div className="size-control">
          <Line>{previewSize}px</Line>
          <input
            type="range"
            aria-label="預覽字級"
            min={24}
            max={48}
            step={1}
            value={previewSize}
            onChange={(event) => controller.setPreviewSize(Number(event.target.value))}
          />
        </div>
        <RenamedButton
          label={listView ? "切換網格" : "切換列表"}
          className="layout-toggle"
          aria-label={listView ? "切換網格" : "切換列表"}
          title={listView ? "切換網格" : "切換列表"}
          aria-pressed={listView}
          onClick={controller.toggleListView}
        >
          {listView ? <Grid2x2 size={17} /> : <List size={17} />}
        </RenamedButton>
      </div>
      <div className={listView ? "font-grid list-view" : "font-grid"} aria-busy={busy}>
        {families.map((family, index) => (
          <FamilyCard
            key={family.id}
            family={family}
            position={index + 1}
            picked={selectedStyles[family.id]}
            previewText={previewText}
            previewSize={previewSize}
            signedIn={isSignedIn}
            insideShell={insideShell}
            controller={controller}
            pending={!cards.shown(family.id, index)}
            observe={cards.observe}
            reveal={cards.reveal}
          />
        ))}
      </div>
      {families.length === 0 && (
        <div className="empty">
          <Type size={35} />
          <h2 tabIndex={-1}>{texts.empty}</h2>
          <p>{texts.emptyLine}</p>
          <button type="button" className="primary" onClick={controller.browseLibrary}>
            瀏覽字體庫
          </button>
        </div>
      )}
      {snapshot?.config?.mode === "mock" && (
        <p className="collection-note">
          <BookOpen size={16} />
          示範字體只包括部分中文字及英數；其他字會用系統字體替代。
        </p>
      )}
      <footer className="bottom-note">
        <Line>字體可以停用，靈感繼續流動。</Line>
        <Line>
          VAKR FONT MANAGER <b>v{APP_VERSION}</b>
        </Line>
      </footer>
    </section>
  );
}
