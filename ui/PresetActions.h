#pragma once
// What the home and signal-chain screens do with the preset selector: step to the neighbouring
// preset (asking first when the current one was edited), store the current parameters under the
// current name, and store them under a name typed on the keyboard. The questions are modal: these
// run on the system thread from a screen's onEvent and return once they are answered.
class NodePreset;

namespace PresetActions {
// Steps up or down to the next stored preset. An edited preset asks "Discard changes?" first:
// Ok steps, Save stores the edits and stays, Back does nothing. True when it asked.
bool step(NodePreset* preset, bool up);
// Stores the current parameters under the current preset's name. Without a current preset it
// is "Save as..."; a name whose slot is gone and no free slot says "No free slot".
void save(NodePreset* preset);
// Asks "Overwrite changes?"; Ok stores the current parameters under the current name. Without a
// current preset it is "Save as...".
void overwrite(NodePreset* preset);
// "Save as...": the keyboard with the current name; the current name asks to overwrite, another
// preset's name asks before that preset is replaced, a new name needs a free slot (else says so
// and changes nothing). After a save the new name is selected.
void saveAs(NodePreset* preset);
// Tells, with one "Ok", that a change of the presets did not reach the storage and why (`error`,
// a system error number: "Storage full", or the system's text). Every save above that could not be
// stored says so this way, and changes nothing.
void notStored(const char* title, int error);
}  // namespace PresetActions
