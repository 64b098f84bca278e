// ABPersonQVX: a person record, with vCard text, an image and its groups.
#include "addressbook.h"

// Serves two entries: the setter behind an assignment to imageData, and the method setImageData.
// The method's caller receives false; an assignment has no place for a result, so there the value
// goes unseen.
bool RBCALL setImageData() {
    PLUGIN_TRACE(trace::called<&setImageData>());
    return false;
}

namespace {

// Naming a setter is what makes imageData and image assignable as well as readable. The two
// Constructor entries are overloads, one without arguments and one taking vCard text.
constexpr MethodEntry kABPersonQVXMethods[] = {
    {"Constructor"},
    {"Constructor(vCardData as string)"},
    {"vCardRepresentation as String"},
    {"parentGroups as ABGroupArrayQVX"},
    {.decl = "imageData as String", .setter = routine(&setImageData)},
    {.decl = "image as NSImageQVX", .setter = kPlaceholder},
    {.decl = "setImageData(data as String) as boolean", .function = routine(&setImageData)},
    {"ShowInAddressbook as boolean"},
    {"EditInAddressbook as boolean"},
    {"properties as ABStringArrayQVX"},
    {"removeProperties(properties() as string) as integer"},
    {"removeProperty(propertyName as string) as integer"},
    {"typeOfProperty(propertyName as string) as integer"},
    {"addProperty(propertyName as string, type as integer) as integer"},
    {.decl = "searchElementForProperty(PropertyName as string, Label as string, Key as string, value as variant, comparison as integer) as ABSearchElementQVX",
     .function = routine(&searchElementForPersonProperty)},
};

}  // namespace

// Arranged like ABGroupQVX: the data belongs to ABRecordQVX, so this class asks for none and turns
// both hooks off.
constinit ClassDefinition kABPersonQVXClass = defineClass<kABPersonQVXMethods>(
    {.name = "ABPersonQVX", .superName = "ABRecordQVX", .dataSize = 0, .constructor = false, .destructor = false});
