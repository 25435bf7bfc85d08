// The demo's capture script, as `tandrel record run` runs it: starts the
// demo shop (SHOP_FOLDER/serve.mjs, with this environment, so its server
// probe reports to the recorder), then records the shop's journeys once on a
// narrow and once on a wide layout through the recorder's loopback daemon.
// Any step that fails ends the script with the recorder's words.
//   node capture.mjs SHOP_FOLDER
import { spawn } from "node:child_process";
import path from "node:path";

const recorder = process.env.TANDREL_RECORDER_URL;
const token = process.env.TANDREL_RECORDER_TOKEN;
const folder = process.argv[2];
if (!recorder || !token || !folder) {
  console.error("capture: TANDREL_RECORDER_URL, TANDREL_RECORDER_TOKEN and the shop's folder are needed");
  process.exit(2);
}

const shop = spawn(process.execPath, [path.join(folder, "serve.mjs")], { stdio: ["ignore", "pipe", "inherit"] });
const port = await new Promise((resolve, reject) => {
  let out = "";
  shop.stdout.on("data", (b) => {
    out += b;
    if (out.includes("\n")) resolve(out.trim());
  });
  shop.on("exit", () => reject(new Error("the shop's server ended before printing its port")));
});
const base = "http://127.0.0.1:" + port;

async function call(route, body) {
  const res = await fetch(recorder + route, {
    method: "POST",
    headers: { Authorization: "Bearer " + token, "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  const answer = await res.json();
  if (!res.ok) throw new Error(route + ": " + answer.error);
  return answer;
}

// The journeys: [section, name, intent, steps]; a step names the screen it ends on.
const css = (s) => ({ css: s });
const button = (name) => ({ role: "button", name, exact: true });
const journeys = [
  ["Shop", "Browse the shop", "a visitor looks around the lighting and the kitchen", [
    { kind: "open", path: "/", screen: "Products" },
    { kind: "tap", selector: css(".chips a[href='/category/lighting']"), screen: "Lighting" },
    { kind: "tap", selector: css("a.card[href='/product/lamp']"), screen: "Brass desk lamp" },
    { kind: "tap", selector: css(".cats a[href='/category/kitchen']"), screen: "Kitchen" },
    { kind: "tap", selector: css("a.card[href='/product/mug']"), screen: "Stoneware mug" },
  ]],
  ["Shop", "Buy a lamp", "a shopper buys the desk lamp and gets it delivered", [
    { kind: "open", path: "/product/lamp", screen: "Brass desk lamp" },
    { kind: "tap", selector: button("Add to cart"), screen: "Cart" },
    { kind: "tap", selector: button("Checkout"), screen: "Checkout" },
    { kind: "fill", selector: { label: "Full name" }, text: "Ann Lee", screen: "Checkout" },
    { kind: "fill", selector: { label: "E-mail" }, text: "ann@example.com", screen: "Checkout" },
    { kind: "fill", selector: { label: "Address" }, text: "4 Mill Lane, Hebden Bridge", screen: "Checkout" },
    { kind: "select", selector: { label: "Delivery" }, text: "next", screen: "Checkout" },
    { kind: "tap", selector: button("Place order"), screen: "Thank you" },
  ]],
  ["Account", "A wrong password", "a shopper mistypes the password, then asks for a new one", [
    { kind: "open", path: "/signin", screen: "Sign in" },
    { kind: "fill", selector: { label: "E-mail" }, text: "ann@example.com", screen: "Sign in" },
    { kind: "fill", selector: { label: "Password" }, text: "horse correct", private: true, screen: "Sign in" },
    // The error shows on the sign-in address: the route names it apart.
    { kind: "tap", selector: button("Sign in"), screen: "Sign-in error", route: "/signin?failed" },
    { kind: "tap", selector: { role: "link", name: "Forgot your password?" }, screen: "Reset password" },
    { kind: "fill", selector: { label: "E-mail" }, text: "ann@example.com", screen: "Reset password" },
    { kind: "tap", selector: button("Send reset link"), screen: "Reset password" },
  ]],
  ["Account", "Sign in", "a shopper signs in, looks at past orders and signs out", [
    { kind: "open", path: "/signin", screen: "Sign in" },
    { kind: "fill", selector: { label: "E-mail" }, text: "ann@example.com", screen: "Sign in" },
    { kind: "fill", selector: { label: "Password" }, text: "correct horse", private: true, screen: "Sign in" },
    { kind: "tap", selector: button("Sign in"), screen: "Account" },
    { kind: "tap", selector: { role: "link", name: "Your orders" }, screen: "Your orders" },
    { kind: "tap", selector: { role: "link", name: "Back to your account" }, screen: "Account" },
    { kind: "tap", selector: button("Sign out"), screen: "Products" },
  ]],
];

const layouts = [
  { name: "narrow", width: 390, height: 844 },
  { name: "wide", width: 1280, height: 800 },
];

let failure = "";
try {
  for (const layout of layouts) {
    const session = await call("/v1/sessions", {
      baseUrl: base, width: layout.width, height: layout.height, scale: 1,
      locale: "en-GB", timezone: "Europe/London", colorScheme: "light", dataSource: "fixture",
    });
    const at = (what) => "/v1/sessions/" + session.sessionId + "/" + what;
    let steps = 0;
    try {
      for (const [section, name, intent, list] of journeys) {
        await call(at("journey"), { name, section, intent });
        for (const s of list) {
          const step = { kind: s.kind, screen: s.screen, settleMs: 1000 };
          if (s.path) step.url = base + s.path;
          if (s.selector) step.selector = s.selector;
          if (s.text) step.text = s.text;
          if (s.private) step.private = true;
          if (s.route) step.route = s.route;
          const r = await call(at("step"), step);
          if (r.status !== "passed") {
            throw new Error(layout.name + " layout, " + name + ", step " + (steps + 1) + " (" + s.kind + "): " +
                            (r.error || r.status));
          }
          steps++;
        }
      }
    } catch (e) {
      await call(at("finish"), { status: "failed", error: e.message }).catch(() => undefined);
      throw e;
    }
    const done = await call(at("finish"), { status: "passed" });
    console.log("capture: " + layout.name + " layout, " + done.steps + " steps in " + done.runId);
  }
} catch (e) {
  failure = e.message;
} finally {
  shop.kill();
}
if (failure) {
  console.error("capture: " + failure);
  process.exit(1);
}
