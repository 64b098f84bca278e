// The classes Rostavo registers, and the routines two of their entries share.
#pragma once

#include "tables.h"

extern constinit ClassDefinition kABSearchElementQVXClass;
extern constinit ClassDefinition kABRecordArrayQVXClass;
extern constinit ClassDefinition kABRecordQVXClass;
extern constinit ClassDefinition kABPersonQVXClass;
extern constinit ClassDefinition kABPersonArrayQVXClass;
extern constinit ClassDefinition kABMultiValueQVXClass;
extern constinit ClassDefinition kABMutableMultiValueQVXClass;
extern constinit ClassDefinition kABGroupQVXClass;
extern constinit ClassDefinition kABGroupArrayQVXClass;
extern constinit ClassDefinition kABPickerQVXClass;
extern constinit ClassDefinition kABStringArrayQVXClass;
extern constinit ClassDefinition kABAddressBookQVXClass;

// The address book's and the search element's searchElementForConjunction.
REALobject RBCALL searchElementForConjunction();
// The address book's searchElementForGroupProperty and the group's searchElementForProperty.
REALobject RBCALL searchElementForGroupProperty();
// The address book's searchElementForPersonProperty and the person's searchElementForProperty.
REALobject RBCALL searchElementForPersonProperty();
// The person's setImageData, and the setter of its imageData.
bool RBCALL setImageData();
