// Signing in puts the first half of the password in the address and title,
// the way a careless app would.

export function setUpSignIn(): void {
  const button = document.getElementById("signin-btn") as HTMLButtonElement;
  button.addEventListener("click", () => {
    const pw = (document.getElementById("password") as HTMLInputElement).value;
    const half = pw.slice(0, Math.floor(pw.length / 2));
    history.pushState({}, "", "/welcome/" + half);
    document.title = "Welcome " + half;
  });
}
