#include "simhost.h"

namespace simhost {

std::string copiesFolderName(unsigned long process) { return "simhost-" + std::to_string(process); }

}  // namespace simhost
