// The classes Rostavo registers, and the routines two of their entries share.
#pragma once

#include "plugin.h"

// Registered in this order: a superclass before its subclasses.
#define PLUGIN_CLASSES(CLASS)     \
    CLASS(ABSearchElementQVX)     \
    CLASS(ABRecordArrayQVX)       \
    CLASS(ABRecordQVX)            \
    CLASS(ABPersonQVX)            \
    CLASS(ABPersonArrayQVX)       \
    CLASS(ABMultiValueQVX)        \
    CLASS(ABMutableMultiValueQVX) \
    CLASS(ABGroupQVX)             \
    CLASS(ABGroupArrayQVX)        \
    CLASS(ABPickerQVX)            \
    CLASS(ABStringArrayQVX)       \
    CLASS(ABAddressBookQVX)
PLUGIN_CLASSES(PLUGIN_CLASS_DECLARATION)

// The address book's and the search element's searchElementForConjunction.
REALobject RBCALL searchElementForConjunction();
// The address book's searchElementForGroupProperty and the group's searchElementForProperty.
REALobject RBCALL searchElementForGroupProperty();
// The address book's searchElementForPersonProperty and the person's searchElementForProperty.
REALobject RBCALL searchElementForPersonProperty();
// The person's setImageData, and the setter of its imageData.
bool RBCALL setImageData();
