"""Model-class generator: reads plain-text class descriptions of bundles and writes the C++
classes, factories, member-method tables, method bindings, registration function and SWIG
declarations of one bundle."""
