export function ProfileCard() {
  return section(
    [
      Avatar(),
      Bio({ lines: ['Plays the cello', 'on Sundays'] }),
    ],
  );
}
