export function TopBar({ title }: { title: string }) {
  return header(
    Title({ text: title }),
  );
}
