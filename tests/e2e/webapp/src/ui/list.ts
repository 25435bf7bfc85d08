// The order list: adding an item, deleting after a confirm(), and a
// function the page keeps but never calls.

export function neverCalled(): number {
  return 42;
}

export function setUpList(): void {
  const items = document.getElementById("items") as HTMLUListElement;
  document.getElementById("add")!.addEventListener("click", () => {
    const li = document.createElement("li");
    li.textContent = "item " + (items.children.length + 1);
    items.append(li);
  });
  document.getElementById("delete")!.addEventListener("click", () => {
    const confirmed = confirm("Delete the items?");
    document.title = "Deleted " + confirmed;
  });
  (window as unknown as { neverCalled: () => number }).neverCalled = neverCalled;
}
