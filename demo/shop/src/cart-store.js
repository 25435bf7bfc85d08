// The cart lives in this tab (session storage), so a new visit starts empty.
const key = "fern-cart";

export function items() {
  try {
    return JSON.parse(sessionStorage.getItem(key) || "[]");
  } catch {
    return [];
  }
}

export function add(id) {
  const list = items();
  const found = list.find((it) => it.id === id);
  if (found) found.qty += 1;
  else list.push({ id, qty: 1 });
  sessionStorage.setItem(key, JSON.stringify(list));
  return list;
}

export function clear() {
  sessionStorage.removeItem(key);
}

export function count() {
  return items().reduce((n, it) => n + it.qty, 0);
}
