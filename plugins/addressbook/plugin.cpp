// Rostavo, the address-book plug-in.
#include "addressbook.h"
#include "plugin.h"

namespace {
// Superclasses come before their subclasses; declarations may name any class.
constinit ClassDefinition* const kClasses[] = {
    &kABSearchElementQVXClass,
    &kABRecordArrayQVXClass,
    &kABRecordQVXClass,
    &kABPersonQVXClass,
    &kABPersonArrayQVXClass,
    &kABMultiValueQVXClass,
    &kABMutableMultiValueQVXClass,
    &kABGroupQVXClass,
    &kABGroupArrayQVXClass,
    &kABPickerQVXClass,
    &kABStringArrayQVXClass,
    &kABAddressBookQVXClass,
};
}  // namespace

void RegisterPluginClasses() {
    for (ClassDefinition* c : kClasses) RegisterPluginClass(c);
}
