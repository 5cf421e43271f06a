import type { Entry } from "../types";

// The two demonstration catalogue entries; their font files live under /demo/.
export const demoFonts: readonly Entry[] = Object.freeze([
  {
    id: "demo-sans",
    name: "日常黑體",
    family: "VAKR Demo Sans",
    category: "黑體",
    description: "乾淨、俐落，讓每一個字都清晰有力。",
    specimen: "讓每一個字\n都有自己的性格",
    demo: true,
    active: false,
  },
  {
    id: "demo-serif",
    name: "山海明體",
    family: "VAKR Demo Serif",
    category: "明體",
    description: "細節之間，留下文字的溫度。",
    specimen: "山海之間\n寫下你想說的話",
    demo: true,
    active: false,
  },
]);

export function demoFontsCopy(): Entry[] {
  return demoFonts.map((entry) => ({ ...entry }));
}
