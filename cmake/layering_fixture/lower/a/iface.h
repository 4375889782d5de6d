#pragma once
// A public interface header kept beside its library.
