/* What a bundle module imports from the kernel module: the runtime classes only (Object is the
 * base of every model class), under the kernel module's name so that proxies derive from
 * kernelmod.Object. The rest of the kernel (parser, errors, API) stays out: a bundle module does
 * not carry that code, and importing its declarations would make the module refer to it. */
%module kernelmod

%include "kernelmod/runtime.i"
