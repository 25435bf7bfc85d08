import { Profile } from './Profile';
import { Saved } from './Saved';

export function App(screen: string) {
  return screen === 'profile'
    ? ProfileScreen(Profile())
    : SavedScreen(Saved());
}
