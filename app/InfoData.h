#pragma once
// The unit's identity texts under "sys" (name, maker, version, logo address), shared by the
// application and the update application; the version reads "Update Mode" in the latter.
class Node;

// Sets the texts by path from `root`; a missing node is logged and skipped.
void setInfoData(Node* root);
// The same on the tree System built.
void setInfoData();
