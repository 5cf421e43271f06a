import { createContext, useContext } from "react";
import type { PageController, PageState } from "../state/controller";

export interface PageContext {
  controller: PageController;
  state: PageState;
  insideShell: boolean;
}

export const Page = createContext<PageContext | null>(null);

export function usePage(): PageContext {
  const page = useContext(Page);
  if (!page) throw new Error("usePage outside the page");
  return page;
}
