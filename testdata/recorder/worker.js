// A dedicated worker whose request outside is the app's, though no frame sent it.
fetch("http://worker-outside.example/beacon").catch(() => {}).finally(() => postMessage("Worker done"));
