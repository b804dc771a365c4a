"""moxgen: compiles the type language (.mox schemas) into C++."""
