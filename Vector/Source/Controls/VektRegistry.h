#pragma once
// The registry of control classes from which documents create their
// controls, the creation of one control from an "object" block, and the
// copy of one control's property lines into another. Registration is an
// explicit call at engine start (RegisterVektBaseClasses); hosts register
// their own classes the same way. GUI thread only.

#include <string>
#include <vector>

class TVektControl;
class TVektFiler;
class TVektPanelLink;
struct TVektControlClass;

// Appends Class unless it is listed; false when it was listed already.
bool RegisterVektControl(const TVektControlClass* controlClass);
// The registered class of that saved name (without case), or null.
const TVektControlClass* FindVektControlClass(const std::string& name);
const std::vector<const TVektControlClass*>& VektControlClasses();
void ClearVektControlClasses();
// Registers the layer, scheme, control, service control, group and clone
// classes, in that order.
void RegisterVektBaseClasses();

// Creates and loads one control from the "object" line Line just read by
// Filer: by its registered class, as a child of Parent (a layer or scheme
// without a parent goes to its root). A block without a class, of an
// unknown class, a layer or scheme in the wrong place or refused by its
// root (a duplicate name), or a plain control without a parent (unless
// Parentless) is skipped and null returned; a refused layer or scheme is
// reported through HandleVektException. Exceptions of the control's own
// loading free it and propagate.
TVektControl* LoadVektControl(TVektPanelLink* panel, TVektFiler& filer, TVektControl* parent, bool parentless,
                              const std::string& line);

// Applies Source's property lines (ChildrenOnly: its children's blocks) to
// Dest through Filer, or through a text filer in memory when Filer is null.
// True when both controls were given.
bool CopyControlProps(TVektControl* source, TVektControl* dest, TVektFiler* filer, bool childrenOnly);
