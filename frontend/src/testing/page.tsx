import { act, render } from "@testing-library/react";
import { PageController } from "../state/controller";
import type { Snapshot } from "../types";
import { App } from "../ui/App";
import { deferred, flush, type Deferred } from "./fixtures";

/**
 * The page inside the shell, on a controller whose polls answer the snapshot last given and whose
 * commands wait until `answer` settles the latest one.
 */
export async function renderShellPage(first: Snapshot) {
  let current = first;
  const commands: { command: string; answer: Deferred<unknown> }[] = [];
  const controller = new PageController({
    call: (command) => {
      if (command === "snapshot") return Promise.resolve(structuredClone(current));
      const answer = deferred<unknown>();
      commands.push({ command, answer });
      return answer.promise;
    },
    pendingLoginUrl: () => Promise.resolve(null),
    writeClipboard: async () => {},
  });
  render(<App controller={controller} insideShell={true} />);
  await act(flush);
  return {
    controller,
    commands,
    /** Answers the command in flight with `next`, which the polls then answer too. */
    answer: async (next: Snapshot) => {
      current = next;
      await act(async () => {
        commands[commands.length - 1].answer.resolve(structuredClone(next));
        await flush();
      });
    },
    /** One poll, answered with `next`. */
    poll: async (next: Snapshot = current) => {
      current = next;
      await act(async () => {
        controller.poll();
        await flush();
      });
    },
  };
}
