// The page shows its own build's version, not one from the native side.
export const APP_VERSION = "0.2.0-beta.5";
