// Grüße, ünïcödé: non-ASCII text ahead of the handlers.
import { setUpList } from "./ui/list";
import { setUpSignIn } from "./ui/signin";

const greeting: string = "Willkommen — ñandú ☕";
document.body.dataset.greeting = greeting;

setUpSignIn();
setUpList();

console.error("boot error", 7);
setTimeout(() => {
  throw new Error("late failure");
}, 0);
fetch("http://outside.example/track").catch(() => undefined);
new EventSource("/api/events");
