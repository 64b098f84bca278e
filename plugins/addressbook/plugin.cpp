// Rostavo, the address-book plug-in.
#include "addressbook.h"
#include "plugin.h"

// Superclasses come before their subclasses; declarations may name any class.
void RegisterPluginClasses() {
    RegisterPluginClass(&kABSearchElementQVXClass);
    RegisterPluginClass(&kABRecordArrayQVXClass);
    RegisterPluginClass(&kABRecordQVXClass);
    RegisterPluginClass(&kABPersonQVXClass);
    RegisterPluginClass(&kABPersonArrayQVXClass);
    RegisterPluginClass(&kABMultiValueQVXClass);
    RegisterPluginClass(&kABMutableMultiValueQVXClass);
    RegisterPluginClass(&kABGroupQVXClass);
    RegisterPluginClass(&kABGroupArrayQVXClass);
    RegisterPluginClass(&kABPickerQVXClass);
    RegisterPluginClass(&kABStringArrayQVXClass);
    RegisterPluginClass(&kABAddressBookQVXClass);
}
