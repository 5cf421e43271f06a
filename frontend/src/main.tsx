import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { pageBridge } from "./bridge";
import { PageController } from "./state/controller";
import { createAnnouncer } from "./ui/announcer";
import { App } from "./ui/App";
import "./styles.css";

const bridge = pageBridge();
const controller = new PageController({
  call: bridge.call,
  pendingLoginUrl: bridge.pendingLoginUrl,
  writeClipboard: (text) => navigator.clipboard.writeText(text),
  announce: createAnnouncer(document, bridge.announce),
});

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App controller={controller} insideShell={bridge.insideShell} />
  </StrictMode>,
);
