#pragma once
// Link names: the text by which a property refers to a control (and
// optionally one of its properties) of a panel:
//   [panel part] "\" ID ":" name [ "\" property name ]
// The panel part is the panel's name, in double quotes (quotes doubled)
// when it holds a character below "!", a double quote or a backslash.
// Three replaceable hooks answer what the engine cannot know by itself: a
// panel's name, the panel of a name, and whether pictures buffer.

#include <functional>
#include <string>

class TCustomProp;
class TPictureProp;
class TPropRefList;
class TVektControl;
class TVektPanelLink;

// Empty for a null Control.
std::string GetLinkName(TVektControl* control, TCustomProp* prop, bool withPanelName);

// Resolves Text in Panel. Control and Prop start null. An empty text is true
// (no link); a malformed text, an unknown panel, control or property is
// false. Translate maps identifiers of a pasted document (null: none); Scope
// widens the search to the subtree of its topmost ancestor.
bool ParseLinkName(const std::string& text, TVektPanelLink* panel, TVektControl*& control, TVektControl* scope,
                   const TPropRefList* translate, TPropRefList* refList, TCustomProp*& prop);

using TPanelNameHook = std::function<void(TVektPanelLink* panel, std::string& name)>;
using TFindPanelHook = std::function<void(const std::string& name, TVektPanelLink*& panel)>;
using TPictureBufferingHook = std::function<void(TPictureProp* prop, bool& buffered, bool& activeScheme)>;

// Null restores the default hook.
void SetPanelNameHook(TPanelNameHook hook);
void SetFindPanelHook(TFindPanelHook hook);
void SetVektPictureBufferingHook(TPictureBufferingHook hook);
std::string PanelNameOf(TVektPanelLink* panel);
TVektPanelLink* FindPanelByName(const std::string& name);
void VektPictureBuffering(TPictureProp* prop, bool& buffered, bool& activeScheme);
