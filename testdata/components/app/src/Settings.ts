import { SaveButton } from './SaveButton';

// No capture reaches this screen yet.
export function Settings() {
  return SaveButton({ onPress: keep });
}
