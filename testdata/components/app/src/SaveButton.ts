export function SaveButton({ disabled, onPress }: { disabled?: boolean; onPress?: () => void }) {
  let colour = '#3366cc';
  if (disabled) {
    colour = '#99aabb';
  } else {
    colour = '#3366cc';
  }
  return button({ background: colour, onClick: onPress }, 'Save');
}
