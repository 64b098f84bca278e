// NSAttributedStringQVX: text with attributes. Its one word of instance data
// is exposed by no property; the init entries are ordinary methods.
#include "nsattributedstring.h"

namespace {

constexpr MethodEntry kNSAttributedStringQVXMethods[] = {
    {"isEqualToAttributedString(other as NSAttributedStringQVX) as Boolean"},
    {"length as Integer"},
    {"text as string"},
    {"rtf as string"},
    {"htmlString as string"},
    {"initWithString(text as string) as boolean"},
    {"initWithAttributedString(text as NSAttributedStringQVX) as boolean"},
    {"initWithURL(file as folderitem) as boolean"},
    {"initWithURL(url as string) as boolean"},
    {"initWithRTF(data as string) as boolean"},
    {"initWithRTFD(data as string) as boolean"},
    {"initWithHTML(data as string) as boolean"},
    {"initWithHTML(data as string, BaseURL as string) as boolean"},
    {"initWithDocFormat(data as string) as boolean"},
    {"RTFFromRange(offset as integer, length as integer) as string"},
    {"RTFDFromRange(offset as integer, length as integer) as string"},
    {"docFormatFromRange(offset as integer, length as integer) as string"},
};

}  // namespace

constinit ClassDefinition kNSAttributedStringQVXClass =
    defineClass<kNSAttributedStringQVXMethods>({.name = "NSAttributedStringQVX"});
