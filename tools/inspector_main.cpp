// The inspector's entry point. The program itself is in the inspection
// library, compiled with the code it shares with the tests as one unit.
namespace inspector {
int program(int argc, char** argv);  // inspector.h, which costs its headers' compile
}

int main(int argc, char** argv) { return inspector::program(argc, argv); }
