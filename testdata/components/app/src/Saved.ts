import { TopBar } from './TopBar';
import { SaveButton } from './SaveButton';

export function Saved() {
  return main(
    [
      TopBar({ title: 'Saved' }),
      Notice({ text: 'Your profile is saved.' }),
      DoneButton({ onPress: home }),
      SaveButton({ disabled: true }),
      EditButton({ onPress: edit }),
    ],
  );
}
