import { ArrowDownToLine, Check } from "lucide-react";
import { memo, useId, type CSSProperties } from "react";
import type { PageController } from "../state/controller";
import { cardModel, cardTag, type Family } from "../state/derive";
import type { Entry } from "../types";
import { BusyButton } from "./BusyButton";
import { Line } from "./Line";
import { RenamedButton } from "./relabel";
import type { Reveal } from "./reveal";

function quoteFamily(family: string): string {
  return `'${family.replace(/\\/g, "\\\\").replace(/'/g, "\\'")}'`;
}

/** Demonstration fonts are embedded; other fonts exist only once activated. */
export function specimenFontFamily(entry: Entry): string {
  if (entry.demo === true) return `${quoteFamily(entry.family ?? "")}, serif`;
  if (entry.active === true) return `${quoteFamily(entry.family ?? "")}, sans-serif`;
  return "sans-serif";
}

export function specimenStyle(entry: Entry, size: number): CSSProperties {
  const style: CSSProperties = { fontSize: `${size}px`, fontFamily: specimenFontFamily(entry) };
  if (entry.free === true) style.fontWeight = entry.weight ?? 400;
  return style;
}

function styleLabel(entry: Entry): string {
  if (entry.styleName) return entry.styleName;
  return entry.demo === true ? "Regular" : "主要款式";
}

function helpLine(entry: Entry): string {
  if (entry.demo === true) return "Noto 開源字體改名節錄 · 非 VAKR 商用字款";
  if (entry.active === true) return "若字體選單未更新，請先儲存文件，再重新開啟設計軟件。";
  return "啟用後顯示 Word／設計軟件使用的字體名稱。";
}

export interface FamilyCardProps {
  family: Family;
  position: number;
  /** The style picked on this family's card, if any. */
  picked: string | undefined;
  previewText: string;
  previewSize: number;
  signedIn: boolean;
  insideShell: boolean;
  controller: PageController;
  /** Drawn as the family's name alone, until it comes near the view (see `useReveal`). */
  pending?: boolean;
  observe?: Reveal["observe"];
  reveal?: Reveal["reveal"];
}

// Memoised: every prop is a value or an object that stays the same while its family does, so a
// card renders again only when its own entries or the page's preview settings change.
export const FamilyCard = memo(function FamilyCard({
  family,
  position,
  picked,
  previewText,
  previewSize,
  signedIn,
  insideShell,
  controller,
  pending = false,
  observe,
  reveal,
}: FamilyCardProps) {
  // Named by its heading, which a screen reader says when the card takes the focus.
  const title = useId();
  if (pending) {
    // The same element as the whole card, so that the focus stays on it when it is drawn. It
    // is in the keyboard's order, so that moving through the page draws each card it reaches.
    return (
      <article
        className="font-card font-card-pending"
        data-reveal={family.id}
        ref={observe}
        tabIndex={0}
        aria-labelledby={title}
        onFocus={() => reveal?.(family.id)}
      >
        <h2 id={title}>{family.name}</h2>
      </article>
    );
  }
  const model = cardModel(family, position, picked === undefined ? {} : { [family.id]: picked });
  const entry = model.shown;
  const active = entry.active === true;
  const free = entry.free === true;

  const toggle = () => {
    if (free) controller.run(active ? "deactivate_free" : "activate_free", { id: entry.id });
    else if (signedIn) controller.run(active ? "deactivate" : "activate", { id: entry.id });
    else controller.openSignIn();
  };

  return (
    // Focusable by script only: a stand-in that the keyboard reached keeps the focus once drawn.
    <article className={active ? "font-card font-is-active" : "font-card"} tabIndex={-1} aria-labelledby={title}>
      <div className="font-card-top">
        <Line className="font-number">
          {model.number} / {entry.category ?? ""}
        </Line>
        <span className="font-tag">
          {model.activeStyles > 0 && <span className="dot green" />}
          {cardTag(model, insideShell)}
        </span>
      </div>
      {model.styles > 1 && (
        <div className="font-style-picker" role="group" aria-label={`${family.name}款式`}>
          {family.fonts.map((style) => {
            const label = (style.styleName || style.name || "") + (style.active === true ? " · 已啟用" : "");
            return (
              <RenamedButton
                key={style.id}
                label={label}
                aria-pressed={style.id === entry.id}
                onClick={() => controller.pickStyle(family.id, style.id)}
              >
                {label}
              </RenamedButton>
            );
          })}
        </div>
      )}
      <div className={entry.id === "demo-serif" ? "specimen serif" : "specimen"} style={specimenStyle(entry, previewSize)}>
        {previewText !== "" ? previewText : (entry.specimen ?? "")}
      </div>
      {entry.demo !== true && !active && <div className="fallback-note">啟用後顯示實際字款；目前使用系統字體。</div>}
      <div className="font-card-bottom">
        <div className="font-text">
          <h2 id={title}>
            {family.name}
            <span>{styleLabel(entry)}</span>
          </h2>
          <p>{entry.description ?? ""}</p>
          {free && (
            <small className="free-attribution">
              {`${entry.author ?? ""} · ${entry.license ?? ""}` + (entry.version ? ` · ${entry.version}` : "")}
            </small>
          )}
          {active && <small className="installed-font-name">Word／設計軟件名稱：{entry.family ?? ""}</small>}
          <small>{helpLine(entry)}</small>
          {free && (
            <details className="font-license">
              <summary>原作者授權及來源</summary>
              <pre>{entry.licenseText ?? ""}</pre>
              <pre>{entry.sourceText ?? ""}</pre>
            </details>
          )}
        </div>
        <div className="font-actions">
          {free && active && entry.updateAvailable === true && (
            <BusyButton
              controller={controller}
              className="activate-button"
              onClick={() => controller.run("activate_free", { id: entry.id })}
            >
              更新字體
            </BusyButton>
          )}
          <BusyButton
            controller={controller}
            className={active ? "activate-button is-active" : "activate-button"}
            alsoDisabled={free && !active && entry.available === false}
            label={active ? "停用" : "啟用"}
            onClick={toggle}
          >
            {active ? <Check size={15} /> : <ArrowDownToLine size={15} />} {active ? "停用" : "啟用"}
          </BusyButton>
        </div>
      </div>
    </article>
  );
});
