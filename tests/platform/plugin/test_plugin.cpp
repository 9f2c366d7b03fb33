// A library the window-layer tests load at run time; its C++ functions are found by their
// mangled names, as the module finds the interop library's.
namespace qxplugin {

int calls = 0;

int answer(int question) {   // _ZN8qxplugin6answerEi
    ++calls;
    return question * 2;
}

int times_called() { return calls; }   // _ZN8qxplugin12times_calledEv

}  // namespace qxplugin
