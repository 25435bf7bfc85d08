import { TopBar } from './TopBar';
import { ProfileCard } from './ProfileCard';
import { SaveButton } from './SaveButton';

export function Profile() {
  return main(
    [
      TopBar({ title: 'Profile' }),
      ProfileCard(),
      footer(
        SaveButton({ onPress: save }),
        CancelButton({ onPress: back }),
      ),
    ],
  );
}
