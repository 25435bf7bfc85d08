// The shop's server, asked for JSON; a refusal keeps the server's words.
export async function ask(method, path, body) {
  const res = await fetch(path, {
    method,
    headers: body ? { "content-type": "application/json" } : {},
    body: body ? JSON.stringify(body) : undefined,
  });
  const value = await res.json();
  if (!res.ok) throw new Error(value.error || "The shop didn't answer");
  return value;
}
