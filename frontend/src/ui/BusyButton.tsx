import { useSyncExternalStore, type ButtonHTMLAttributes } from "react";
import type { PageController } from "../state/controller";
import { useRenewedAccessible } from "./relabel";

/** Whether a command runs; a component using it renders again only when that flips. */
export function useBusy(controller: PageController): boolean {
  return useSyncExternalStore(controller.subscribe, () => controller.state.busy);
}

type Props = Omit<ButtonHTMLAttributes<HTMLButtonElement>, "disabled" | "type"> & {
  controller: PageController;
  /** Disabled also for a reason of its own, besides a running command. */
  alsoDisabled?: boolean;
  /** The button's name, when it changes with the page's state (啟用 and 停用). */
  label?: string;
};

/**
 * A button disabled while a command runs. It follows the busy flag by itself, so that the
 * card around it does not render again when a command starts or ends.
 */
export function BusyButton({ controller, alsoDisabled = false, label = "", ...rest }: Props) {
  const busy = useBusy(controller);
  const ref = useRenewedAccessible<HTMLButtonElement>(label);
  return <button type="button" ref={ref} {...rest} disabled={busy || alsoDisabled} />;
}
