/* _kernelmod: the language core. Each part of its surface has its own file; a part that comes
 * later is one more %include below, after the parts whose types it uses. */
%module kernelmod

%include "common/mivra_common.i"

%include "kernelmod/runtime.i"
%include "kernelmod/errors.i"
