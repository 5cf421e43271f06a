// Settings of the in-page preview. The demonstration account below is accepted
// only by the preview backend (it never reaches a service) and is shown on the
// sign-in form in demonstration mode, so it is a test setting, not a secret.

export const DEMO_ACCOUNT = {
  email: "demo@vakr.example",
  password: "vakr-demo",
} as const;

/** The local test service address that the settings form starts with. */
export const LOCAL_TEST_ADDRESS = "http://127.0.0.1:8787";
