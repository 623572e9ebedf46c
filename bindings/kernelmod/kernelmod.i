/* _kernelmod: the language core. Each part of its surface has its own file; a part that comes
 * later is one more %include below, after the parts whose types it uses. */
%module kernelmod

%include "common/mivra_common.i"

/* A class held through shared pointers needs its %shared_ptr before the first declaration that
 * takes or returns it is wrapped (Object::getType returns the model declaration): parts that
 * add such classes declare them here, ahead of the runtime part. */
%shared_ptr(Mivra::Node)
%shared_ptr(Mivra::ModelDeclaration)
%shared_ptr(Mivra::Plugin)

%include "kernelmod/runtime.i"
%include "kernelmod/errors.i"
%include "kernelmod/syntax.i"
%include "kernelmod/api.i"
